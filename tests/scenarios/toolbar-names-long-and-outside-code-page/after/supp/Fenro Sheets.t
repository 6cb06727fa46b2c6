# target=4
######################################################################
MENU=Fenro Sheets
class=user

#ITEM 0
ITEM=button
icon=GearKit.bmp
command=!GearKit
hint=Draw a gear wheel from a few dimensions
