addr 3 1 07
note 3 16 -
# c
fwver 1 16 56 31
