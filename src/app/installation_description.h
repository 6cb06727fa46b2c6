// The installation description, temp\Fenro_Installation.tmp: the user's
// target answers, the button's hint text and the package items, which the
// install and the uninstall both read.
#ifndef FENRO_APP_INSTALLATION_DESCRIPTION_H_
#define FENRO_APP_INSTALLATION_DESCRIPTION_H_

// Reads the installation description from InstallState.DescriptionStream, from
// its first line: lines 11 to 14 into TargetOption 0 to 3, line 15 into
// HintText, lines 20 onward into ItemList, with ItemCount set to the highest
// index of ItemList (0 when the data ended before line 20 was read). Lines 1
// to 10 and 16 to 19 are read and not used.
void LoadInstallationDescription();

#endif  // FENRO_APP_INSTALLATION_DESCRIPTION_H_
