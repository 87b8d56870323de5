namespace tolvani_lumora_placeholder { int unused = 0; }
