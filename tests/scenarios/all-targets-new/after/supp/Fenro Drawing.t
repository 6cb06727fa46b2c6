# target=2
######################################################################
MENU=Fenro Drawing
class=user

#ITEM 0
ITEM=button
icon=GearKit.bmp
command=!GearKit
hint=Draw a gear wheel from a few dimensions
