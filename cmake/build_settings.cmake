# The settings that are compiled into the program. Nothing reads them at run time, so a wrong value must
# stop the build here rather than surface as a confusing failure on a user's machine.

# A placeholder key until the release key is issued; its secret half was never kept, so nothing
# signed with it exists and a build with this key accepts no update.
set(KESTMOR_DEFAULT_UPDATER_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjYwMTNGNDA4NjEwODQzClJXUkRDR0VJOUJOZ0M3WFBYSEhSZ1N3c0JWejdTMHJ0d055NWpnb0JBVmJTYmZxREhPbGk3b2liCg==")

set(KESTMOR_SERVICE_ORIGIN "https://kestmor.example" CACHE STRING
    "The service origin: scheme https, no port, no path, no trailing slash")
set(KESTMOR_UPDATER_PUBKEY "${KESTMOR_DEFAULT_UPDATER_PUBKEY}" CACHE STRING
    "The updater's minisign public key: the base64 text of the whole public key file")
set(KESTMOR_NODE_DOWNLOAD_URL "https://nodejs.org/en/download" CACHE STRING
    "The page that tells the user where to get Node.js")
# The agent program is not part of this project; an installed tree carries it beside the executable's folder,
# so a relative setting is taken from there and the tree may move. An absolute setting is taken as it is.
set(KESTMOR_AGENT_SCRIPT "../share/kestmor/cli/kestmor.js" CACHE STRING
    "The agent script: absolute, or relative to the folder of the executable")
if(KESTMOR_AGENT_SCRIPT STREQUAL "" OR KESTMOR_AGENT_SCRIPT MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "KESTMOR_AGENT_SCRIPT must be a path without quotes or backslashes; got '${KESTMOR_AGENT_SCRIPT}'")
endif()
# Lets a web inspector attach to the program's pages: the views' developer extras, and WebKit's remote inspector
# when its own environment variable asks for one (a build without this setting clears that variable at start).
# The end-to-end tests drive pages through the remote inspector; a user's build never has it.
option(KESTMOR_DEVELOPER_EXTRAS "Let a web inspector attach to the pages (test builds only)" OFF)
if(KESTMOR_DEVELOPER_EXTRAS)
    set(KESTMOR_DEVELOPER_EXTRAS_VALUE true)
else()
    set(KESTMOR_DEVELOPER_EXTRAS_VALUE false)
endif()

function(kestmor_require_https_origin name value)
    if(NOT value MATCHES "^https://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$")
        message(FATAL_ERROR
            "${name} must be an https origin without port, path or trailing slash; got '${value}'")
    endif()
endfunction()

kestmor_require_https_origin(KESTMOR_SERVICE_ORIGIN "${KESTMOR_SERVICE_ORIGIN}")

if(NOT KESTMOR_NODE_DOWNLOAD_URL MATCHES "^https://[A-Za-z0-9.-]+(/[^ \"\\\\]*)?$")
    message(FATAL_ERROR "KESTMOR_NODE_DOWNLOAD_URL must be an https URL; got '${KESTMOR_NODE_DOWNLOAD_URL}'")
endif()

string(LENGTH "${KESTMOR_UPDATER_PUBKEY}" _pubkey_length)
if(NOT _pubkey_length EQUAL 152 OR NOT KESTMOR_UPDATER_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR
        "KESTMOR_UPDATER_PUBKEY must be the 152-character base64 text of a minisign public key file")
endif()
