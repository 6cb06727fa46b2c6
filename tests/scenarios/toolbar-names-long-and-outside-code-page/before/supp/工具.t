# target=2
工具
