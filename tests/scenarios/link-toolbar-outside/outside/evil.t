# target=2
outside
