// The files of a run, as the installer names them (relative to the host
// folder, '\' between folders): one place for every part of the system that
// reads or changes them.
#ifndef FENRO_STATE_RUN_FILES_H_
#define FENRO_STATE_RUN_FILES_H_

inline constexpr char kPromptsPath[] = "temp\\Fenro_Installer_Prompts.tmp";
inline constexpr char kDescriptionPath[] = "temp\\Fenro_Installation.tmp";
inline constexpr char kToolbarListPath[] = "temp\\Fenro_tbList.tmp";
inline constexpr char kLockFolder[] = "temp";
inline constexpr char kLockPath[] = "temp\\Fenro_Installer.lock";
// The run's plan, written ahead of its changes (platform/run_plan.h).
inline constexpr char kJournalPath[] = "temp\\Fenro_Journal.txt";
inline constexpr char kRegistryPath[] = "zrCommands";
inline constexpr char kInstallerPath[] = "FenroAutoInstaller.exe";
inline constexpr char kToolbarFolder[] = "supp";

// How often a file another program changes during the run is read and changed
// again before the run gives up on it and names it.
inline constexpr int kAttemptsWhileChanged = 5;

#endif  // FENRO_STATE_RUN_FILES_H_
