# target=6
######################################################################
MENU=Print
class=user

#ITEM 0
ITEM=button
icon=plot.bmp
command=plot
hint=Plot the layout
