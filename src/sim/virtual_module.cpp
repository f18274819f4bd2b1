// placeholder until the virtual module lands
