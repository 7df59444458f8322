/*
 * Supplies the output base with an initialize that does nothing, so a port without setup need not
 * override it.
 */
#include "CMIDIOutput.h"

CMIDIOutput::CMIDIOutput() = default;
CMIDIOutput::~CMIDIOutput() = default;

void CMIDIOutput::initialize() {}
