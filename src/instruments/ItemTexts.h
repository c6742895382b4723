#pragma once
// The unit names and value texts the instrument items share, in the user's
// units at the moment of the call. A value that is not finite is "---".
// GUI thread only.
#include <string>

namespace itemtexts {

std::string speedUnitName();
std::string depthUnitName();
std::string bearingUnitName();
std::string speedValue(double knots);
std::string depthValue(double metres);
std::string bearingValue(double degrees);

} // namespace itemtexts
