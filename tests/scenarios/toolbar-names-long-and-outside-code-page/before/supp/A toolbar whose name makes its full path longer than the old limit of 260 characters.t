# target=2
long
