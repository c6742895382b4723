# Sourced by the tests that remake committed files with their scripts: the
# script then runs under de_DE.UTF-8, whose decimal mark is ',', as in a
# contributor's shell in Germany. The committed files were made under C, so
# a script that lets the shell's locale into the numbers it writes makes
# other bytes (or no chart at all), and the test's comparison fails. The
# locale is the tests' own build of it (ORVANTA_TEST_LOCALES, set by CTest),
# since the machine need not have it installed.
if [ -z "${ORVANTA_TEST_LOCALES:-}" ]; then
    echo "ORVANTA_TEST_LOCALES is not set: run this test through ctest" >&2
    exit 2
fi
export LOCPATH="$ORVANTA_TEST_LOCALES" LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8
# Else the test would show nothing.
decimal_comma_half=$(awk 'BEGIN { printf "%.1f", 0.5 }')
if [ "$decimal_comma_half" != "0,5" ]; then
    echo "de_DE.UTF-8 from $LOCPATH is not in effect: awk writes a half as $decimal_comma_half" >&2
    exit 1
fi
