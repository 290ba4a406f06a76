#pragma once
// Link ov_engine_standins and read this flag once so that the registrations are kept.
namespace ov::standins {
extern const bool kEngineStandInsRegistered;
}
