// Windows entry: the C runtime of a GUI-subsystem program starts the installer
// at WinMain, which src/app defines in the core library, so the executable has
// no code of its own. The build asks the linker to take WinMain from the
// library (-Wl,--undefined=WinMain), since the runtime only asks for it after
// the library has been searched.
