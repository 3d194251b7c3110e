// A tiny library that the module tests load at run time.
#define FIXTURE_API extern "C" __attribute__((visibility("default")))

FIXTURE_API int FixtureAdd(int a, int b) { return a + b; }

static int HiddenHelper() { return 7; }

FIXTURE_API const void* FixtureAddressInside() { return reinterpret_cast<const void*>(&HiddenHelper); }

extern "C" __attribute__((visibility("default"))) int fixtureData;
int fixtureData = 42;
