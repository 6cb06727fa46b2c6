# target=3
######################################################################
MENU=Modeling
class=user

#ITEM 0
ITEM=button
icon=extrude.bmp
command=extrude
hint=Extrude a profile
