// The stub program's model: the framework's memory as it stands.
#pragma once

#include "CMemAPI.h"

class CMemAPIWrapper : public CMemAPI {};
