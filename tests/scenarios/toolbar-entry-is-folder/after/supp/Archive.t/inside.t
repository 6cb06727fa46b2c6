# target=2
