// A module that loads but is no in-process server: it lacks DllGetClassObject.

extern "C" __attribute__((visibility("default"))) int quilletFixtureNotAServer() {
    return 0;
}
