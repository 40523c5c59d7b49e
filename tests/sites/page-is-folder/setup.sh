rm webInput/index.html/.keep
