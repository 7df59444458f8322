// The library's code is the Win32 stand-in's own (linked in whole).
