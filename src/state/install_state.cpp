#include "state/install_state.h"

#include "platform/platform.h"

InstallStateRecord::InstallStateRecord()
    : DescriptionStream(OpenForReading("temp\\Fenro_Installation.tmp")) {}

InstallStateRecord InstallState;
