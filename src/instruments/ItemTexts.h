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
// A number's text that reads as zero without its minus sign: "-0.00" and
// "-0" become "0.00" and "0" (either decimal mark); any other text is
// returned as it is.
std::string unsignedZero(std::string number);

} // namespace itemtexts
