# target=3
######################################################################
MENU=Fenro Modeling
class=user

#ITEM 0
ITEM=button
icon=GearKit.bmp
command=!GearKit
hint=Draw a gear wheel from a few dimensions
