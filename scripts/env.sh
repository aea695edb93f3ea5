# Sourced by the scripts: keeps every DDS participant started from them on
# loopback, whatever configuration it was created with.
ZOMLET_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -f "$ZOMLET_ROOT/config/cyclonedds-loopback.xml" ]; then
  export CYCLONEDDS_URI="file://$ZOMLET_ROOT/config/cyclonedds-loopback.xml"
fi
if [ -f "$ZOMLET_ROOT/config/fastdds-loopback.xml" ]; then
  export FASTRTPS_DEFAULT_PROFILES_FILE="$ZOMLET_ROOT/config/fastdds-loopback.xml"
  export FASTDDS_DEFAULT_PROFILES_FILE="$ZOMLET_ROOT/config/fastdds-loopback.xml"
fi
export NO_AT_BRIDGE=1
