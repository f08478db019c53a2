/*
 * Answers questions about the product from a fixed table of keys, two of whose values are folders
 * built on the databases directory given at creation. Text expansion works on UTF-8: it cuts out
 * the one name between percent signs, asks the same table for its value and splices that in. The
 * object holds only that constant directory, so lookups depend on nothing set later.
 */
#include "zafsdk/source/updater/updater_environment.h"

#include <string>

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception_mapping.h"
#include "orx/objptr.h"
#include "orx/trace_message.h"

namespace zafsdk {
namespace {

// The locator's tracer, taken for one trace line.
orx::objptr_t<orx::ITracer> TracerOf(orx::IServiceLocator* locator)
{
    orx::objptr_t<orx::ITracer> tracer;
    *tracer.Ref() = orx::GetInterface<orx::ITracer>(locator);
    return tracer;
}

}  // namespace

orx::IUpdaterEnvironment* UpdaterEnvironment::Create(orx::IServiceLocator* locator,
                                                     const std::string& bases_dir)
{
    return orx::SimpleObjectFactory::New<UpdaterEnvironment>(locator, bases_dir);
}

UpdaterEnvironment::UpdaterEnvironment(orx::IServiceLocator* locator, std::string bases_dir)
    : ObjectRootEx(locator), bases_dir_(std::move(bases_dir))
{
}

std::string UpdaterEnvironment::GetProductSetting(const std::string& key) const
{
    if (key == "ProductType")
        return "zafsdkl3";
    if (key == "ProductVersion")
        return "6.0.0.313";
    if (key == "Data")
        return qd_sdk::JoinUtf8Path(bases_dir_, "data");
    if (key == "HvnClntPackedConfigName")
        return "kc_zafsdk6.xms";
    if (key == "HvnHlpPackedFileName")
        return "kh_zafsdk6.xms";
    if (key == "SelfUpdateFolder")
        return qd_sdk::JoinUtf8Path(bases_dir_, "updater");
    // Empty doubles as the "unknown key" signal that ExpandString tests for, so a key with an
    // empty value would be reported as not found.
    return {};
}

orx::result_t UpdaterEnvironment::ExpandString(const char16_t* text, orx::string_t& out)
{
    try {
        const std::string input = qd_sdk::ToUtf8StdString(text);
        // Exactly one reference: prefix, '%', a name, '%', suffix, with no other '%'.
        const std::size_t open = input.find('%');
        // Without a first '%' this stays npos, so the one npos test below covers both a missing
        // and an unpaired sign.
        const std::size_t close = open == std::string::npos ? open : input.find('%', open + 1);
        if (close == std::string::npos || close == open + 1 ||
            input.find('%', close + 1) != std::string::npos)
            return orx::eNotImplemented;
        // For "a%ProductType%b", open is 1 and close is 13, so the name is 11 characters long and
        // the result is "azafsdkl3b".
        const std::string name = input.substr(open + 1, close - open - 1);
        const std::string value = GetProductSetting(name);
        orx::IServiceLocator* locator = GetServiceLocator();
        if (value.empty()) {
            const orx::objptr_t<orx::ITracer> tracer = TracerOf(locator);
            ORX_TRACE(tracer.get(), orx::kTraceWarning)
                << "environment: can not expand string '" << input.c_str() << "', variable "
                << name.c_str() << " is unknown";
            return orx::eNotFound;
        }
        // The inserted value is not scanned again, so a '%' in the databases path stays as it is.
        const std::string result = input.substr(0, open) + value + input.substr(close + 1);
        orx::string_t expanded = qd_sdk::FromUtf8StdString(result);
        const orx::objptr_t<orx::ITracer> tracer = TracerOf(locator);
        ORX_TRACE(tracer.get(), orx::kTraceDebug)
            << "environment: '" << input.c_str() << "' is expanded to '" << result.c_str() << "'";
        // Swapped last, after the conversions and the trace, so that an exception from them leaves
        // the caller's string untouched.
        out.swap(expanded);
        return orx::sOk;
    } catch (...) {
        return orx::TraceExceptionWithLocator(GetServiceLocator(),
                                              "environment: failed to expand variable");
    }
}

}  // namespace zafsdk
