# target=2
long

#ITEM 50
ITEM=button
icon=GearKit.bmp
command=!GearKit
hint=Draw a gear wheel from a few dimensions
