#include "lib/startup/run.h"

int main() {
    return kestmor::run();
}
