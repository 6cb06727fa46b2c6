// The installer run. WinMain (declared in platform/platform.h) performs it
// once, from the welcome message to the closing message, over InstallState, and
// returns the exit status: 0 after a complete run, -1 after an error message.
//
// The run reads three inputs itself, all below the current directory:
//   temp\Fenro_Installer_Prompts.tmp  line k is PromptList entry k: message
//                                     texts and the menu names of new toolbars
//   temp\Fenro_Installation.tmp       target answers, hint text, package items
//   temp\Fenro_tbList.tmp             bare toolbar file names, written by the
//                                     run's own listing command
// It reports, and ends with -1 on, those three inputs being unusable, the
// command registry that cannot be read or written whole (before anything else
// changes), and, in place of the closing message, every toolbar file it could
// not change. A run that ends with 0 did all its work.
#ifndef FENRO_APP_INSTALLER_RUN_H_
#define FENRO_APP_INSTALLER_RUN_H_

// Reads the installation description from InstallState.DescriptionStream, from
// its first line: lines 11 to 14 into TargetOption 0 to 3, line 15 into
// HintText, lines 20 onward into ItemList, with ItemCount set to the highest
// index of ItemList (0 when the data ended before line 20 was read). Lines 1
// to 10 and 16 to 19 are read and not used.
void LoadInstallationDescription();

#endif  // FENRO_APP_INSTALLER_RUN_H_
