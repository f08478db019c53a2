// The services module libqd_service: the root service locator, the system services, the
// serializers and the remote-call framework behind the two module exports.
#include "class_switches.h"
#include "orx/module_entry.h"
#include "remoting_get_object_factory.h"
#include "root_service_locator.h"

ORX_DEFINE_MODULE_ENTRY(orx::SerializationGetObjectFactory, orx::SystemGetObjectFactory,
                        orx::RemotingGetObjectFactory, orx::RootLocatorGetObjectFactory)
