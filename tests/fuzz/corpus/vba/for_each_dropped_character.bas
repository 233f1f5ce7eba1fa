Public Sub E()
For Each v In4#