// The install's parts that another run shares: the status asks what the
// install would change by previewing its file work.
#ifndef FENRO_APP_INSTALLER_RUN_H_
#define FENRO_APP_INSTALLER_RUN_H_

// Reads the prompts file into PromptList. False when the file cannot be opened,
// holds too few entries to serve every message, or a menu name holds a CR.
bool LoadPrompts();

// Whether the installation description read names a package to install: a
// package name, and no item holding a comma, which would stand for two fields
// of a registry line, a CR, which would split one, or a NUL, which ends a name
// to the host.
bool DescribesAPackage();

// The install's file work, from the registry to the toolbars, done (by the
// install) while the run holds the lock of the host folder and without a
// message in between. Returns false, with the text of the error message in
// MessageText, when it could not all be done.
bool InstallPackage();

#endif  // FENRO_APP_INSTALLER_RUN_H_
