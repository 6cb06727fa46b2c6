# target=2
工具

#ITEM 50
ITEM=button
icon=GearKit.bmp
command=!GearKit
hint=Draw a gear wheel from a few dimensions
