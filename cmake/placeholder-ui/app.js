const root = document.getElementById("root");
root.textContent = "KVQ VPN " + location.pathname;
window.kvqLoadedAt = performance.now();
