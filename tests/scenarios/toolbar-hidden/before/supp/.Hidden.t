# target=4
hidden
