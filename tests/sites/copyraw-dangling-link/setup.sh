ln -s gone.png webInput/logo.png
