// The class every model remote derives from, and the helpers with which the
// models find things in the host: the object tree, the selected mixer
// channel, parameters by name or tag, and host services.
#pragma once

#include "hwremotebase.h"

namespace Corvale {

class NHWRemote : public HWRemoteBase {
public:
    // The options every model sets first in attach: 'miex' 1, 'dsso' 1,
    // '?hbs' 0, in this order.
    void setCommonOptions();
    // addControl for every row of a control table, in table order.
    void declareControls(const ControlRecord* table, int32 count);
};

// Object tree helpers. Host objects may be null (the result is then null,
// -1 or 0); nodes are the host's and are not referenced.
IHostObjectTree* queryObjectTree(); // referenced
IHostObject* selectedChannel(IHostObjectTree* tree);
int32 selectedChannelIndex(IHostObjectTree* tree);
IHostParameter* findParameterByName(IHostObject* object, const char8* name); // referenced
IHostParameter* findParameterByTag(IHostObject* object, int32 tag);          // referenced
IHostObject* findChildByName(IHostObject* object, const char8* name);
int32 countMixerChannels(IHostObjectTree* tree);
IParameterInfo* queryParameterInfo(FUnknown* object); // referenced
IHostObject* queryHostObject(FUnknown* object);       // referenced

// Host services, referenced, or null.
IHostAppState* queryHostAppState();
IDependencyRegistry* queryDependencyRegistry();
ICommandDispatcher* queryCommandDispatcher();
IHostClock* queryHostClock();
IProjectPosition* queryProjectPosition();
IQuickControlSet* queryQuickControlSet(FUnknown* object);
IHostParameter* queryHostParameter(FUnknown* object);
ITimeParameter* queryTimeParameter(FUnknown* object);

} // namespace Corvale
