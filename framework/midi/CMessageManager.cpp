/*
 * Routes the three system message types to the builders a product supplies. For other types,
 * ParameterChange included, the size is 0 and the build fails, so a subclass has to override both
 * methods to add its own.
 */
#include "CMessageManager.h"

CMessageManager::~CMessageManager() = default;

int CMessageManager::messageSize(int type)
{
    // The range test relies on the three system types having consecutive values, 0 to 2.
    if (type >= StartRequest && type <= Closing)
        return systemMessageSize();
    return 0;
}

bool CMessageManager::buildMessage(int type, const QVariantMap& data, uchar* buffer, int* size)
{
    Q_UNUSED(data);
    switch (type) {
    case StartRequest:
        return buildStartMessage(buffer, size);
    case KeepAlive:
        return buildKeepAliveMessage(buffer, size);
    case Closing:
        return buildClosingMessage(buffer, size);
    default:
        return false;
    }
}
