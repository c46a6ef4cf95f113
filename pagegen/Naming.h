#pragma once
// Component naming, hint properties, plug-in keys, the container test and form lookup, held by
// the component model so that apps and plug-ins use the server's own rules.

#include "hosting/Naming.h"

namespace kivra::pagegen {

using kivra::hosting::TComponent;
using kivra::hosting::TControl;
using kivra::hosting::TForm;
using kivra::hosting::kyGetPrefix;
using kivra::hosting::kyFullName;
using kivra::hosting::kyHasProp;
using kivra::hosting::kyGetDllName;
using kivra::hosting::kyFindPlugin;
using kivra::hosting::kyIsContainer;
using kivra::hosting::kyGetProps;
using kivra::hosting::kyGetProp;
using kivra::hosting::kyKeepsProp;
using kivra::hosting::kySetProp;
using kivra::hosting::kySetCookies;
using kivra::hosting::kyAuthorHint;
using kivra::hosting::HintProps;
using kivra::hosting::kyFindForm;
using kivra::hosting::kyShiftOf;

}  // namespace kivra::pagegen
