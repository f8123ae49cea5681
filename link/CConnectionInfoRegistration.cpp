#include "CConnectionInfo.h"

// The settings hand back a stored connection as a variant of the type named "CConnectionInfo",
// which loads only when the type and its stream operators are registered by then. That has to
// hold in every program that links the link library, also before anything refers to the type,
// so the registration runs before main. This file is linked as an object of its own into each
// program (see CMakeLists.txt), because the linker drops a static initialiser of an archive
// member that nothing refers to.
static void registerConnectionInfo()
{
    qRegisterMetaType<CConnectionInfo>("CConnectionInfo");
    qRegisterMetaTypeStreamOperators<CConnectionInfo>("CConnectionInfo");
}
Q_CONSTRUCTOR_FUNCTION(registerConnectionInfo)
