Sub A()
For Each v In 4#