#include "app/run.h"

int main() { zk::run(); }
