"""The main job, as a user writes it."""
import vorpane

print(vorpane.hello())
