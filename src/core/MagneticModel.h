#pragma once
// Magnetic declination from the World Magnetic Model: spherical harmonic
// synthesis to degree and order 12 with the model's secular variation, read
// from the model's standard coefficient file ("WMM_COF.txt").
// Reentrant: every call reads the file afresh and keeps no state.

// Declination (magnetic north east of true north) in degrees, east positive,
// at a WGS84 position, `altitude` metres above the ellipsoid and `time`
// seconds since 1970 (UTC). 0 when the model cannot be used (the file is
// missing or unreadable, or the position is not a position); that case is
// logged, since magnetic bearings then silently equal true ones.
float get_magnetic_declination(const char *path, double lat, double lon, double altitude, double time);

// The model's decimal year: the calendar year plus the elapsed fraction of
// that year (UTC).
double magnetic_model_decimal_year(double time);
