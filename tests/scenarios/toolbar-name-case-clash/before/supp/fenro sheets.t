# target=9
the host's own
