#include "import/templates.hpp"

#include <cstdlib>
#include <string_view>

#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"

namespace kvq::xray {
namespace {

constexpr std::string_view kTrojanTemplate = R"json(
{
  "log": {
    "access": "",
    "error": "",
    "loglevel": "warning"
  },
  "dns": {
    "servers": ["1.1.1.1", "8.8.8.8"]
  },
  "inbounds": [
    {
      "tag": "socks",
      "port": 61000,
      "listen": "127.0.0.1",
      "protocol": "socks",
      "sniffing": {
        "enabled": true,
        "destOverride": ["http", "tls"],
        "routeOnly": false
      },
      "settings": {
        "auth": "noauth",
        "udp": true,
        "allowTransparent": false
      }
    },
    {
      "tag": "http",
      "port": 61001,
      "listen": "127.0.0.1",
      "protocol": "http",
      "sniffing": {
        "enabled": true,
        "destOverride": ["http", "tls"],
        "routeOnly": false
      },
      "settings": {
        "auth": "noauth",
        "udp": true,
        "allowTransparent": false
      }
    }
  ],
  "outbounds": [
    {
      "tag": "proxy",
      "protocol": "trojan",
      "settings": {
        "servers": [
          {
            "address": "",
            "method": "chacha20",
            "ota": false,
            "password": "",
            "port": 0,
            "level": 1,
            "flow": ""
          }
        ]
      },
      "streamSettings": {
        "network": "tcp",
        "security": "tls",
        "tlsSettings": {
          "allowInsecure": false,
          "show": false
        }
      },
      "mux": {
        "enabled": false,
        "concurrency": -1
      }
    },
    {
      "tag": "direct",
      "protocol": "freedom",
      "settings": {}
    },
    {
      "tag": "block",
      "protocol": "blackhole",
      "settings": {
        "response": {
          "type": "http"
        }
      }
    }
  ],
  "routing": {
    "domainStrategy": "AsIs",
    "rules": [
      {
        "type": "field",
        "inboundTag": ["api"],
        "outboundTag": "api"
      },
      {
        "type": "field",
        "port": "0-65535",
        "outboundTag": "proxy"
      }
    ]
  }
}
  )json";

// VLESS with REALITY. The server sits at outbounds[0].settings.vnext[0] and its user one level
// deeper in users[0], so code written for the servers[0] layout of the Trojan texts does not find
// the fields here. The security value "reality" makes Xray read realitySettings, and a tlsSettings
// block would have no effect beside it. The flow "xtls-rprx-vision" belongs to the user, not to
// the stream settings. The rule that sends two domains to "direct" stands before the one for all
// ports; in the other order those domains would go through the proxy.
constexpr std::string_view kVlessRealityTemplate = R"json({
  "log": {
    "access": "",
    "error": "",
    "loglevel": "none"
  },
  "inbounds": [
    {
      "tag": "socks",
      "port": 61000,
      "listen": "127.0.0.1",
      "protocol": "socks",
      "sniffing": {
        "enabled": true,
        "destOverride": ["http", "tls"],
        "routeOnly": false
      },
      "settings": {
        "auth": "noauth",
        "udp": true,
        "allowTransparent": false
      }
    },
    {
      "tag": "http",
      "port": 61001,
      "listen": "127.0.0.1",
      "protocol": "http",
      "sniffing": {
        "enabled": true,
        "destOverride": ["http", "tls"],
        "routeOnly": false
      },
      "settings": {
        "auth": "noauth",
        "udp": true,
        "allowTransparent": false
      }
    }
  ],
  "outbounds": [
    {
      "tag": "proxy",
      "protocol": "vless",
      "settings": {
        "vnext": [
          {
            "address": "vless.example.com",
            "port": 443,
            "users": [
              {
                "id": "817260443_76204",
                "alterId": 0,
                "email": "user@example.com",
                "security": "auto",
                "encryption": "none",
                "flow": "xtls-rprx-vision"
              }
            ]
          }
        ]
      },
      "streamSettings": {
        "network": "tcp",
        "security": "reality",
        "realitySettings": {
          "show": false,
          "serverName": "www.example.com",
          "fingerprint": "firefox",
          "publicKey": "Tq4Wm0Zr7Hc2Jx9Pb5Lv1Ns8Gd3Kf6Yh0Ae-Ru_Xo4I",
          "shortId": "3c9a17e2b5",
          "spiderX": "/"
        }
      },
      "mux": {
        "enabled": false,
        "concurrency": -1
      }
    },
    {
      "tag": "direct",
      "protocol": "freedom",
      "settings": {}
    },
    {
      "tag": "block",
      "protocol": "blackhole",
      "settings": {
        "response": {
          "type": "http"
        }
      }
    }
  ],
  "routing": {
    "domainStrategy": "AsIs",
    "rules": [
      {
        "type": "field",
        "inboundTag": ["api"],
        "outboundTag": "api",
        "enabled": true
      },
      {
        "id": "4615271496072020829",
        "type": "field",
        "outboundTag": "direct",
        "domain": ["domain:direct1.example.com", "domain:direct2.example.com"],
        "enabled": true
      },
      {
        "id": "4666423788083021081",
        "type": "field",
        "port": "0-65535",
        "outboundTag": "proxy",
        "enabled": true
      }
    ]
  }
})json";

// The same servers[0] layout as kTrojanTemplate, but with port 443 already set and more TLS
// detail: a serverName field, a browser fingerprint and an alpn list that offers only "h2", the
// HTTP/2 protocol that gRPC runs on. Its routing follows kVlessRealityTemplate, with the direct
// domains ahead of the rule for all ports. The inbounds use ports 61000 and 61001 as in the other
// two texts, so two configurations made from these texts cannot run side by side unless the ports
// are changed.
constexpr std::string_view kGrpcTemplate = R"json(
{
    "log": {
        "access": "",
        "error": "",
        "loglevel": "none"
    },
    "inbounds": [
        {
            "tag": "socks",
            "port": 61000,
            "listen": "127.0.0.1",
            "protocol": "socks",
            "sniffing": {
                "enabled": true,
                "destOverride": ["http", "tls"],
                "routeOnly": false
            },
            "settings": {
                "auth": "noauth",
                "udp": true,
                "allowTransparent": false
            }
        },
        {
            "tag": "http",
            "port": 61001,
            "listen": "127.0.0.1",
            "protocol": "http",
            "sniffing": {
                "enabled": true,
                "destOverride": ["http", "tls"],
                "routeOnly": false
            },
            "settings": {
                "auth": "noauth",
                "udp": true,
                "allowTransparent": false
            }
        }
    ],
    "outbounds": [
        {
            "tag": "proxy",
            "protocol": "trojan",
            "settings": {
                "servers": [
                    {
                        "address": "",
                        "method": "chacha20",
                        "ota": false,
                        "password": "",
                        "port": 443,
                        "level": 1,
                        "flow": ""
                    }
                ]
            },
            "streamSettings": {
                "network": "tcp",
                "security": "tls",
                "tlsSettings": {
                    "allowInsecure": false,
                    "serverName": "",
                    "alpn": ["h2"],
                    "fingerprint": "chrome",
                    "show": false
                }
            },
            "mux": {
                "enabled": false,
                "concurrency": -1
            }
        },
        {
            "tag": "direct",
            "protocol": "freedom",
            "settings": {}
        },
        {
            "tag": "block",
            "protocol": "blackhole",
            "settings": {
                "response": {
                    "type": "http"
                }
            }
        }
    ],
    "routing": {
        "domainStrategy": "AsIs",
        "rules": [
            {
                "enabled": true,
                "inboundTag": ["api"],
                "outboundTag": "api",
                "type": "field"
            },
            {
                "domain": ["domain:direct1.example.com", "domain:direct2.example.com"],
                "enabled": true,
                "id": "4615271496072020829",
                "outboundTag": "direct",
                "type": "field"
            },
            {
                "enabled": true,
                "id": "4666423788083021081",
                "outboundTag": "proxy",
                "port": "0-65535",
                "type": "field"
            }
        ]
    }
}
    )json";

// The texts are constants: a parse failure is a broken build, not a runtime condition.
Json parse_or_die(std::string_view text, const char* failure_message) {
    Result<Json> document = parse_json(text);
    if (!document) {
        log::error(failure_message);
        std::abort();
    }
    return std::move(*document);
}

}  // namespace

Json read_template() {
    return parse_or_die(kTrojanTemplate, log_texts::import::kTemplateNotParsed);
}

Json read_vless_reality_template() {
    return parse_or_die(kVlessRealityTemplate, log_texts::import::kRealityTemplateNotParsed);
}

Json read_grpc_template() {
    return parse_or_die(kGrpcTemplate, log_texts::import::kTemplateNotParsed);
}

}  // namespace kvq::xray
