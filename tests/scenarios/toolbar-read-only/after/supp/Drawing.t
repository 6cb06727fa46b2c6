# target=2
######################################################################
MENU=Drawing
class=user

#ITEM 0
ITEM=button
icon=line.bmp
command=line
hint=Draw a line

#ITEM 1
ITEM=button
icon=circle.bmp
command=circle
hint=Draw a circle
