pages: 1 built
repeated pages: 3 from blog/\*\*/\*\.md
repeated pages: 2 from cards\.json
built \./webOutput in [0-9]+\.[0-9]{2} s: 6 written, 0 kept, 0 warnings
