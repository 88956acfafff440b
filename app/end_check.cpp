#include "app/end_check.h"

namespace vantreel {

bool demoHasEnded(float time, float endTime) {
    return endTime > 0.0f && time >= endTime;
}

}  // namespace vantreel
