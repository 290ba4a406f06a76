// Stand-ins for fixed engine effects whose families are not built yet, so that the plug-in,
// the offline renderer and the tests can run the whole engine. An id listed here shadows the
// family's class once it exists, so drop its line when the family lands. None is needed at
// present: the guitar-modelling block is the modelling family's own.
#include "sigpath/manager/standins/StandIns.h"

namespace ov::standins {
const bool kEngineStandInsRegistered = true;
} // namespace ov::standins
