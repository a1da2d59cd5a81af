# The product's identity settings: one constant each. The plug-in's descriptor and the
# generated factory presets both take them from here.
set(VRK_H47_PLUGIN_ID "com.example.kuv.vrkh47")       # 22 characters, reverse-domain
set(VRK_H47_VENDOR_URL "https://kuv.example/")   # the same address the About window links to
set(VRK_H47_CONTACT "podpora@kuv.example")
