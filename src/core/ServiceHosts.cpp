/*
 * Defines the default host names, all placeholders under ".invalid", and the one persistor.
 * DeclareData binds each of the five names to a settings key spelt like it, so a saved setting
 * replaces that default.
 */
#include "core/ServiceHosts.h"

std::string CServiceHosts::web_service_host = "services.orvane.invalid";
std::string CServiceHosts::file_server_host = "files.orvane.invalid";
std::string CServiceHosts::chunk_server_host = "chunks.orvane.invalid";
std::string CServiceHosts::directions_host = "directions.orvane.invalid";
std::string CServiceHosts::elevation_host = "elevation.orvane.invalid";

CServiceHosts::Persistant CServiceHosts::persistor;

void CServiceHosts::Persistant::DeclareData()
{
    Declare("web_service_host", web_service_host);
    Declare("file_server_host", file_server_host);
    Declare("chunk_server_host", chunk_server_host);
    Declare("directions_host", directions_host);
    Declare("elevation_host", elevation_host);
}
